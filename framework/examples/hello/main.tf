terraform {
  required_providers {
    hello = { source = "registry.terraform.io/example/hello" }
  }
}

resource "hello_greeting" "world" {
  name = "world"
}

output "greeting" {
  value = hello_greeting.world.greeting
}
