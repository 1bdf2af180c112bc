import {
  to = kelvor_server.web1
  id = "7"
}
