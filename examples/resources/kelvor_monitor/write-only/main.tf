# The health endpoint's secret header, sent to Kelvor but never stored in the plan or the state
# (Terraform 1.11, OpenTofu 1.11 or later). Give it as an ephemeral variable, for example from the
# environment (TF_VAR_health_secret), or from an ephemeral resource of a secrets manager.
variable "health_secret" {
  type      = string
  ephemeral = true
}

resource "kelvor_monitor" "api_health" {
  name = "API health"
  mode = "health"
  url  = "https://api.example.com/health"

  health_secret_wo = var.health_secret
  # Terraform cannot see a write-only value change: raise the version to send a new secret.
  health_secret_wo_version = 1
}
