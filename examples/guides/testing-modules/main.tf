# A module that alerts one channel from an uptime check of each of its URLs.
terraform {
  required_providers {
    kelvor = { source = "registry.terraform.io/kelvor/kelvor" }
  }
}

variable "urls" {
  type = map(string)
}

data "kelvor_channel" "on_call" {
  name = "PagerDuty: Platform"
}

resource "kelvor_monitor" "site" {
  for_each    = var.urls
  name        = each.key
  mode        = "uptime"
  url         = each.value
  channel_ids = [data.kelvor_channel.on_call.id]
}

resource "kelvor_status_page" "public" {
  title       = "Example Inc. status"
  slug        = "example"
  visibility  = "public"
  monitor_ids = [for m in kelvor_monitor.site : m.id]
}
