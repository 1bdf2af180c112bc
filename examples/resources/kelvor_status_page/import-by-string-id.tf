import {
  to = kelvor_status_page.public
  id = "3"
}
