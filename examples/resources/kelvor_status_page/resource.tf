resource "kelvor_monitor" "website" {
  name = "Website"
  mode = "uptime"
  url  = "https://www.example.com"
}

resource "kelvor_monitor" "api" {
  name = "Public API"
  mode = "api"
  url  = "https://api.example.com/health"
}

# A public page with the monitors as components, grouped.
resource "kelvor_status_page" "public" {
  title       = "Example Inc. status"
  slug        = "example"
  description = "Current status of Example Inc. services."
  visibility  = "public"
  monitor_ids = [kelvor_monitor.website.id, kelvor_monitor.api.id]
  groups_json = jsonencode([
    { name = "Website", monitor_ids = [tonumber(kelvor_monitor.website.id)] },
    { name = "APIs", monitor_ids = [tonumber(kelvor_monitor.api.id)] },
  ])
  support_url  = "https://www.example.com/support"
  show_latency = true
}

# A page for the team only: members reach it signed in, others through private_url.
resource "kelvor_status_page" "internal" {
  title         = "Internal services"
  slug          = "example-internal"
  monitor_ids   = [kelvor_monitor.api.id]
  hide_branding = true
}

output "public_status_page" {
  value = kelvor_status_page.public.url
}

output "internal_status_link" {
  value     = kelvor_status_page.internal.private_url
  sensitive = true
}
