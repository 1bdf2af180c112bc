# A channel is imported by its numeric id.
terraform import kelvor_channel.slack 12
