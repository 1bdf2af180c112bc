import {
  to = kelvor_monitor.api
  id = "42"
}
