resource "kelvor_channel" "oncall" {
  kind = "slack"
  name = "#oncall"
  config = {
    url = "https://hooks.slack.com/services/T0000/B0000/XXXXXXXXXXXXXXXX"
  }
}

# Uptime: the page answers with a 2xx status, checked every minute.
resource "kelvor_monitor" "homepage" {
  name             = "Homepage"
  mode             = "uptime"
  url              = "https://www.example.com"
  interval_minutes = 1
  tags             = ["web", "production"]
  channel_ids      = [kelvor_channel.oncall.id]
  ssl_alert_days   = 21
  slo_target       = 99.9
}

# API: a request with headers and a body, and rules on the answer (one per line).
resource "kelvor_monitor" "api" {
  name   = "Orders API"
  mode   = "api"
  url    = "https://api.example.com/v1/orders/search"
  method = "POST"
  headers = {
    "Content-Type" = "application/json"
    "User-Agent"   = "kelvor-synthetic"
  }
  body          = jsonencode({ status = "open", limit = 1 })
  expect_status = "200"
  assertions    = <<-EOT
    contains "orders"
    json page == 1
    header content-type contains json
  EOT
  max_latency_ms = 800

  channel_ids            = [kelvor_channel.oncall.id]
  escalation_channel_ids = [kelvor_channel.oncall.id]
  escalation_minutes     = 15
  repeat_alert_minutes   = 60
}

# Heartbeat: the job calls ping_url when it finishes; late or missing pings alert.
resource "kelvor_monitor" "nightly_backup" {
  name                 = "Nightly backup"
  mode                 = "heartbeat"
  schedule_cron        = "0 3 * * *"
  schedule_tz          = "Europe/Berlin"
  grace_minutes        = 30
  max_duration_minutes = 90
}

# Flow: several requests in order, each with its own expectations.
resource "kelvor_monitor" "signup_flow" {
  name = "Sign-up flow"
  mode = "flow"
  steps_json = jsonencode([
    {
      name          = "Open sign-up"
      method        = "GET"
      url           = "https://app.example.com/signup"
      expect_status = "200"
    },
    {
      name          = "Create trial account"
      method        = "POST"
      url           = "https://app.example.com/api/signup"
      headers       = { "Content-Type" = "application/json" }
      body          = jsonencode({ email = "synthetic@example.com", plan = "trial" })
      expect_status = "201"
      assertions    = "json plan == \"trial\""
    },
  ])
}

# Keyword: alert when the text disappears from the selected part of the page.
resource "kelvor_monitor" "pricing" {
  name         = "Pricing page lists the free tier"
  mode         = "keyword"
  url          = "https://www.example.com/pricing"
  selector     = "main .plans"
  keyword      = "Free tier"
  keyword_rule = "disappears"
}

# TCP: the port accepts connections.
resource "kelvor_monitor" "database" {
  name = "Primary database"
  mode = "tcp"
  url  = "db.example.com:5432"
}

# Domain: registration expiry and changes to DNS records.
resource "kelvor_monitor" "domain" {
  name              = "example.com registration"
  mode              = "domain"
  url               = "example.com"
  domain_alert_days = 45
  dns_watch         = ["A", "MX", "NS"]
}
