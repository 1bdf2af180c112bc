# Every PagerDuty channel of the account.
data "kelvor_channels" "pagerduty" {
  kind = "pagerduty"
}

# Alerts go to all of them.
resource "kelvor_monitor" "checkout" {
  name        = "Checkout"
  mode        = "uptime"
  url         = "https://shop.example.com/checkout"
  channel_ids = [for c in data.kelvor_channels.pagerduty.channels : tonumber(c.id)]
}
