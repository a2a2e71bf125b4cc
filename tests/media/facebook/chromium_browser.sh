#!/bin/sh
# The user's browser for the sign-in tests: chromium, headless, with its own profile,
# trusting the stand-in's certificate by its key (nothing else is trusted beyond the
# system's roots).
#   chromium_browser.sh CERT PROFILE URL
spki=$(openssl x509 -in "$1" -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64)
exec chromium --headless=new --no-sandbox --disable-gpu --no-first-run --disable-extensions \
  --user-data-dir="$2" --ignore-certificate-errors-spki-list="$spki" "$3" >/dev/null 2>&1
