# Every production API monitor, whoever made it: all filters set must match.
data "kelvor_monitors" "prod_apis" {
  mode = "api"
  tag  = "prod"
}

# One status page component per monitor found.
resource "kelvor_status_page" "apis" {
  title       = "API status"
  slug        = "api-status"
  visibility  = "public"
  monitor_ids = [for m in data.kelvor_monitors.prod_apis.monitors : tonumber(m.id)]
}
