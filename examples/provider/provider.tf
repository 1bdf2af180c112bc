terraform {
  required_providers {
    kelvor = {
      # The full address: OpenTofu would look the short "kelvor/kelvor" up on its own registry.
      source  = "registry.terraform.io/kelvor/kelvor"
      version = "~> 1.0"
    }
  }
}

# With an empty block the provider reads KELVOR_API_KEY and KELVOR_ENDPOINT from the
# environment, which keeps the key out of the configuration files.
provider "kelvor" {
  # endpoint = "https://kelvor.example.com" # a self-hosted installation
  # api_key  = var.kelvor_api_key
}
