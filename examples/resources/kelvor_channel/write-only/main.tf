# The webhook URL carries a token. With config_wo it is sent to Kelvor but never stored in the plan or
# the state (Terraform 1.11, OpenTofu 1.11 or later). Give it as an ephemeral variable, for example
# from the environment (TF_VAR_incident_hook_url), or from an ephemeral resource of a secrets manager.
variable "incident_hook_url" {
  type      = string
  ephemeral = true
}

resource "kelvor_channel" "incident_bot" {
  kind = "webhook"
  name = "Incident bot"
  config_wo = {
    url = var.incident_hook_url
  }
  # Terraform cannot see a write-only value change: raise the version to send a new URL.
  config_wo_version = 1
}
