# Every alert channel of the account. Generated configuration writes each channel's config as
# `null # sensitive`: fill it in (or use config_wo) before planning.
list "kelvor_channel" "all" {
  provider = kelvor
}
