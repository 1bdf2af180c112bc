# A status page made in the Kelvor web app, looked up by its slug (or by `id = "7"`).
data "kelvor_status_page" "public" {
  slug = "acme"
}

output "status_page_url" {
  value = data.kelvor_status_page.public.url
}
