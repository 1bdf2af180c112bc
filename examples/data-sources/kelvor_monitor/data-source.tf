# A monitor made in the Kelvor web app, looked up by its exact name (or by `id = "42"`).
data "kelvor_monitor" "homepage" {
  name = "Homepage"
}

# Shown on a status page this configuration manages.
resource "kelvor_status_page" "public" {
  title       = "Example status"
  slug        = "example-status"
  visibility  = "public"
  monitor_ids = [tonumber(data.kelvor_monitor.homepage.id)]
}
