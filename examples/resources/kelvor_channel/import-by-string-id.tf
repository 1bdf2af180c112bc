import {
  to = kelvor_channel.slack
  id = "12"
}
