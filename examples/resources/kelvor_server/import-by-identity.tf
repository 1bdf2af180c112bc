import {
  to       = kelvor_server.web1
  identity = { id = "7" }
}
