# The status pages whose title holds "status", any case.
list "kelvor_status_page" "pages" {
  provider = kelvor
  config {
    name_contains = "status"
  }
}
