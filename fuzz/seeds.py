#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/returned_states and fuzz/corpus/kelvor_resources: valid
requests and real answers, so that mutation starts from inputs the targets decode whole."""
import json
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
UNKNOWN = object()


def msgpack(v):
    """The few msgpack forms Terraform sends: maps, arrays, strings, nil, and unknown (ext 0)."""
    if v is None:
        return b"\xc0"
    if v is UNKNOWN:
        return b"\xd4\x00\x00"
    if isinstance(v, str):
        b = v.encode()
        return (bytes([0xA0 | len(b)]) if len(b) < 32 else b"\xd9" + bytes([len(b)])) + b
    if isinstance(v, list):
        return bytes([0x90 | len(v)]) + b"".join(msgpack(x) for x in v)
    return bytes([0x80 | len(v)]) + b"".join(msgpack(k) + msgpack(x) for k, x in v.items())


def vault(**over):
    v = {"id": "7", "name": "n", "secret_wo": None, "token": None,
         "creds": [{"user": "u", "pass": None}, {"user": "v", "pass": "p"}]}
    v.update(over)
    return v


def write(target, name, data):
    d = CORPUS / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


# returned_states: operation byte, two bytes of options, then the request's value.
write("returned_states", "list_full_config", b"\x00\x03\x00" + msgpack({"script": "aadaeaaaa"}))
write("returned_states", "import_by_identity", b"\x01\x00\x00" + msgpack({"id": "7"}))
write("returned_states", "upgrade_raw_state", b"\x02\x00\x00" + json.dumps(vault(secret_wo="x")).encode())
write("returned_states", "generate_full_config", b"\x03\x00\x00" + msgpack(vault(token=UNKNOWN)))
write("returned_states", "delete_full_state", b"\x04\x00\x00" + msgpack(vault(token="t")))
write("returned_states", "read_full_state", b"\x05\x00\x00" + msgpack(vault(creds=None)))

# kelvor_resources: type and mode byte, piece size byte, then answers (status byte, body) apart.
OK, NOT_FOUND, UNPROCESSABLE = b"\x00", b"\x02", b"\x03"
END = b"\x1e"
KEY = "fuzz-key'\"&<>\\-0123456789"
OBJECTS = {
    0: [{"id": i, "name": f"m{i}", "mode": "api", "url": f"https://h/{i}", "tags": ["prod", "eu"],
         "headers": {"Authorization": "Bearer t"}, "health_secret": f"hs-{i}",
         "steps": [{"url": "https://h", "headers": {"X-Api-Key": "k"}}]} for i in range(1, 6)],
    1: [{"id": i, "kind": "webhook", "name": f"c{i}",
         "config": {"url": f"https://h/{i}", "secret": f"s3cr3t{i}"}} for i in range(1, 6)],
    2: [{"id": i, "name": f"p{i}", "slug": f"p{i}", "visibility": "private", "password": "pw",
         "private_url": f"https://h/p/{i}?sig=abc", "monitor_ids": [1, 2, 3]} for i in range(1, 6)],
    3: [{"id": i, "name": f"s{i}", "hostname": f"h{i}", "token": f"tok-{i}", "online": True}
        for i in range(1, 6)],
}
NAMES = {0: "monitor", 1: "channel", 2: "status_page", 3: "server"}
DETAIL = json.dumps({"detail": "Not found."}).encode()
for t, objects in OBJECTS.items():
    listing = json.dumps(objects).encode()
    one = json.dumps(objects[0]).encode()
    n = NAMES[t]
    write("kelvor_resources", f"import_{n}", bytes([t, 12]) + OK + one)
    write("kelvor_resources", f"list_{n}s", bytes([t | 4, 3]) + OK + listing)
    write("kelvor_resources", f"list_{n}s_limit_2", bytes([t | 4 | 16, 0]) + OK + listing)
    # Imported (no request), then read: the 404 leads to the collection read, which lists others or
    # the object, or is not served either.
    gone = NOT_FOUND + DETAIL + END + OK
    write("kelvor_resources", f"read_{n}_gone", bytes([t, 5]) + gone + json.dumps(objects[1:]).encode())
    write("kelvor_resources", f"read_{n}_404_but_listed", bytes([t, 2]) + gone + listing)
    write("kelvor_resources", f"read_{n}_404_no_collection", bytes([t, 7]) + NOT_FOUND + DETAIL + END
          + NOT_FOUND + DETAIL)
# The key quoted back in a refusal, in the forms services use.
quoted = [KEY, json.dumps(KEY)[1:-1], "".join(f"\\u{ord(c):04x}" for c in KEY), repr(KEY),
          KEY.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
          .replace("'", "&#39;")]
write("kelvor_resources", "import_refused_quoting_key",
      bytes([1, 12]) + UNPROCESSABLE + json.dumps({"detail": " / ".join(quoted)}, ensure_ascii=False).encode())
