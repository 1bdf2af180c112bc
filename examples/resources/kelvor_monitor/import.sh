# A monitor is imported by its numeric id.
terraform import kelvor_monitor.api 42
