# `terraform query` lists the uptime monitors tagged prod whose name holds "api";
# `terraform query -generate-config-out=generated.tf` writes an import block and a resource block for each.
list "kelvor_monitor" "prod_api" {
  provider = kelvor
  config {
    mode          = "uptime"
    tag           = "prod"
    name_contains = "api"
  }
}
