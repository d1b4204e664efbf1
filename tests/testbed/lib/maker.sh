# The substitute maker server (HTTPS with the bed's own test CA) inside the desk namespace.
# shellcheck shell=bash

start_maker() { :; }
wait_maker() { :; }
