# The server slots whose name holds "web", any case.
list "kelvor_server" "web" {
  provider = kelvor
  config {
    name_contains = "web"
  }
}
