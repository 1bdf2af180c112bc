# A small, complete Kelvor setup: an alert channel, a website monitor, a heartbeat for a
# scheduled job, a public status page listing both, and a slot for the server agent.
#
#   export KELVOR_API_KEY=...   # Settings → API key
#   terraform init && terraform apply

terraform {
  required_providers {
    kelvor = {
      # The full address: OpenTofu would look the short "kelvor/kelvor" up on its own registry.
      source  = "registry.terraform.io/kelvor/kelvor"
      version = "~> 1.0"
    }
  }
}

provider "kelvor" {}

resource "kelvor_channel" "team" {
  kind = "email"
  name = "Team e-mail"
  config = {
    to = "team@example.com"
  }
}

resource "kelvor_monitor" "website" {
  name             = "Website"
  mode             = "uptime"
  url              = "https://www.example.com"
  interval_minutes = 1
  channel_ids      = [kelvor_channel.team.id]
}

resource "kelvor_monitor" "backup" {
  name           = "Nightly backup"
  mode           = "heartbeat"
  period_minutes = 1440
  grace_minutes  = 60
  channel_ids    = [kelvor_channel.team.id]
}

resource "kelvor_status_page" "status" {
  title       = "Example status"
  slug        = "example-status"
  visibility  = "public"
  monitor_ids = [kelvor_monitor.website.id, kelvor_monitor.backup.id]
}

resource "kelvor_server" "app" {
  name        = "app-1"
  tags        = ["app"]
  channel_ids = [kelvor_channel.team.id]
}

output "status_page_url" {
  value = kelvor_status_page.status.url
}

output "backup_ping_url" {
  description = "Have the backup job request this URL when it succeeds."
  value       = kelvor_monitor.backup.ping_url
}

output "server_token" {
  description = "The agent token of app-1; see also kelvor_server.app.install_command."
  value       = kelvor_server.app.token
  sensitive   = true
}
