# A status page is imported by its numeric id.
terraform import kelvor_status_page.public 3
