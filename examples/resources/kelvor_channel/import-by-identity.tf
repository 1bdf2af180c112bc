import {
  to       = kelvor_channel.slack
  identity = { id = "12" }
}
