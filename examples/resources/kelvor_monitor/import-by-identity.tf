import {
  to       = kelvor_monitor.api
  identity = { id = "42" }
}
