# A server slot is imported by its numeric id. The agent token is issued once, at creation:
# an imported slot has no token in the state.
terraform import kelvor_server.web1 7
