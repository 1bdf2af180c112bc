import {
  to       = kelvor_status_page.public
  identity = { id = "3" }
}
