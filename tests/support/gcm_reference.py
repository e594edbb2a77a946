#!/usr/bin/python3
"""Reference implementation of the encrypted formats, independent of the application's code.

Uses the `cryptography` package (Debian: python3-cryptography).

  gcm_reference.py vectors
      prints the fixed vectors kept in tests/services/tst_secure_storage_service.cpp and
      tests/utils/tst_crypto_utils.cpp (deterministic: fixed IVs)
  gcm_reference.py open-line PASSWORD < line
      opens a stored file line base64(iv):base64(ct||tag), key SHA-256(UTF-8(PASSWORD));
      writes the plaintext bytes to stdout; exit 1 when it does not open
  gcm_reference.py open-text PASSCODE [SALT] < text
      opens the "gcm:" text form with the passcode key
  gcm_reference.py open-bytes PASSCODE [SALT] < bytes
      opens the "QZ1\\0" byte form
"""
import base64
import hashlib
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def store_key(password):
    return hashlib.sha256(password.encode("utf-8")).digest()


def passcode_key(passcode, salt=None):
    material = f"{salt}:{passcode}" if salt else passcode
    return hashlib.sha256(material.encode("utf-8")).digest()


def seal(key, iv, plain):
    # AESGCM takes any nonce length; with 16 bytes the counter block comes from GHASH.
    return AESGCM(key).encrypt(iv, plain, None)


def line(key, iv, plain):
    return base64.b64encode(iv).decode() + ":" + base64.b64encode(seal(key, iv, plain)).decode()


def ctr_pkcs7_line(key, iv, plain):
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
    data = enc.update(padded) + enc.finalize()
    return base64.b64encode(iv).decode() + ":" + base64.b64encode(data).decode()


def open_line(key, text):
    iv_b64, data_b64 = text.split(":")
    return AESGCM(key).decrypt(base64.b64decode(iv_b64, validate=True), base64.b64decode(data_b64, validate=True), None)


def vectors():
    iv1 = bytes(range(16))
    iv2 = bytes.fromhex("f0e1d2c3b4a5968778695a4b3c2d1e0f")
    store_text = '[{"id":"1","title":"买牛奶 buy milk ✓"}]'
    out = {
        "store line (password 'fixture-password')": line(store_key("fixture-password"), iv1, store_text.encode()),
        "store line of '[]'": line(store_key("fixture-password"), iv2, b"[]"),
        "gcm: text ('你好, world', passcode '2468', salt 'acct-salt')":
            "gcm:" + line(passcode_key("2468", "acct-salt"), iv1, "你好, world".encode()),
        "prefix-less GCM text ('older gcm 旧', passcode '2468', no salt)":
            line(passcode_key("2468"), iv2, "older gcm 旧".encode()),
        "prefix-less CTR+PKCS#7 text ('older ctr 计数器', passcode '2468', salt 'acct-salt')":
            ctr_pkcs7_line(passcode_key("2468", "acct-salt"), bytes.fromhex("0001020304050607ffffffffffffffff"),
                           "older ctr 计数器".encode()),
        "prefix-less CTR+PKCS#7 text of 16 bytes ('sixteen bytes!!!', passcode '2468')":
            ctr_pkcs7_line(passcode_key("2468"), iv1, b"sixteen bytes!!!"),
        "byte form of bytes 0..49 (passcode '2468', salt 'acct-salt'), base64":
            base64.b64encode(b"QZ1\0" + iv2 + seal(passcode_key("2468", "acct-salt"), iv2, bytes(range(50)))).decode(),
    }
    for k, v in out.items():
        print(f"// {k}\n{v}\n")


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "vectors"
    try:
        if mode == "vectors":
            vectors()
        elif mode == "open-line":
            sys.stdout.buffer.write(open_line(store_key(sys.argv[2]), sys.stdin.read()))
        elif mode == "open-text":
            text = sys.stdin.read()
            assert text.startswith("gcm:")
            key = passcode_key(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
            sys.stdout.buffer.write(open_line(key, text[4:]))
        elif mode == "open-bytes":
            data = sys.stdin.buffer.read()
            assert data[:4] == b"QZ1\0"
            key = passcode_key(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
            sys.stdout.buffer.write(AESGCM(key).decrypt(data[4:20], data[20:], None))
        else:
            sys.exit(2)
    except Exception as e:  # noqa: BLE001 - any failure to open is the answer "does not open"
        print(f"does not open: {type(e).__name__}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
