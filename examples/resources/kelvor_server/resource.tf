resource "kelvor_channel" "ops" {
  kind = "email"
  name = "Ops team"
  config = {
    to = "ops@example.com"
  }
}

# A slot for the server agent, with alert rules of its own.
resource "kelvor_server" "web1" {
  name        = "web-1"
  tags        = ["web", "eu-west"]
  channel_ids = [kelvor_channel.ops.id]
  rules_json = jsonencode({
    cpu_pct         = 95
    disk_pct        = 90
    watch_services  = ["nginx"]
    sustain_minutes = 5
  })
}

# The issued install command registers a new machine on its first boot; hand it to the
# machine's cloud-init or user data, e.g.
#   user_data = "#!/bin/sh\n${kelvor_server.web1.install_command}\n"
output "web1_install_command" {
  value     = kelvor_server.web1.install_command
  sensitive = true
}
