# A channel set up in the Kelvor web interface, looked up by its exact name.
data "kelvor_channel" "pagerduty" {
  name = "PagerDuty: Platform"
}

resource "kelvor_monitor" "checkout" {
  name        = "Checkout"
  mode        = "uptime"
  url         = "https://shop.example.com/checkout"
  channel_ids = [data.kelvor_channel.pagerduty.id]
}
