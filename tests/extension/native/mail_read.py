#!/usr/bin/python3
"""Reads a mail file with Python's email package and prints it as JSON: from, to,
subject, the text, and each attachment's name, type and bytes (hex)."""
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)
text = message.get_body(("plain",))
print(json.dumps({
    "from": str(message["From"]),
    "to": str(message["To"]),
    "subject": str(message["Subject"]),
    "text": text.get_content().replace("\r\n", "\n") if text is not None else None,
    "attachments": [{"name": part.get_filename(), "type": part.get_content_type(),
                     "hex": part.get_content().hex() if isinstance(part.get_content(), bytes)
                     else part.get_content().encode().hex()}
                    for part in message.iter_attachments()],
}))
