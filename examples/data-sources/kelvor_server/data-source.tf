# A server slot made in the Kelvor web app, looked up by its exact name (or by `id = "3"`).
data "kelvor_server" "web" {
  name = "web-1"
}

# Whether its agent reports in.
output "web_1_online" {
  value = data.kelvor_server.web.online
}
