# A Slack incoming webhook.
resource "kelvor_channel" "slack" {
  kind = "slack"
  name = "#ops-alerts"
  config = {
    url = "https://hooks.slack.com/services/T0000/B0000/XXXXXXXXXXXXXXXX"
  }
}

# A signed webhook to your own endpoint.
resource "kelvor_channel" "webhook" {
  kind = "webhook"
  name = "Incident bot"
  config = {
    url    = "https://bots.example.com/kelvor"
    secret = "change-me"
  }
}

# E-mail; without a name the service names the channel after its kind.
resource "kelvor_channel" "email" {
  kind = "email"
  config = {
    to = "oncall@example.com"
  }
}
