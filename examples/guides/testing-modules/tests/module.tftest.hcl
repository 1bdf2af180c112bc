# Ids are text that holds a number: channel_ids and monitor_ids turn them into numbers. A mock's
# own random text would not convert, so each mocked id is given as digits.
mock_provider "kelvor" {
  mock_data "kelvor_channel" {
    defaults = {
      id   = "7"
      kind = "pagerduty"
    }
  }
  mock_resource "kelvor_monitor" {
    defaults = {
      id = "42"
    }
  }
  mock_resource "kelvor_status_page" {
    defaults = {
      id  = "3"
      url = "https://status.example.com"
    }
  }
}

variables {
  urls = {
    Website = "https://www.example.com"
    API     = "https://api.example.com/health"
  }
}

run "every_monitor_alerts_the_on_call_channel" {
  assert {
    condition     = alltrue([for m in kelvor_monitor.site : m.channel_ids == tolist([7])])
    error_message = "Each monitor should alert the on-call channel."
  }
  assert {
    condition     = length(kelvor_status_page.public.monitor_ids) == 2
    error_message = "The status page should list both monitors."
  }
}
