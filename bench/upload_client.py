#!/usr/bin/env python3
"""Uploads one picture many times over keep-alive connections and prints the
seconds taken: the load side of bench/run_upload_bench.sh. The multipart body
is built once, so the client costs little more than the socket writes.

  upload_client.py HOST PORT AUTH_HEADER PICTURE COUNT CLIENTS
"""
import http.client
import sys
import threading
import time


def main():
    host, port, auth, picture, count, clients = sys.argv[1:7]
    count, clients = int(count), int(clients)
    with open(picture, "rb") as f:
        data = f.read()
    boundary = "tolvaBenchBoundary7MA4YWxkTrZu0gW"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"memo\"\r\n\r\nm\r\n"
            f"--{boundary}\r\nContent-Disposition: form-data; name=\"image\"; "
            f"filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n").encode() + data + \
        f"\r\n--{boundary}--\r\n".encode()
    name, value = auth.split(": ", 1)
    headers = {name: value, "Content-Type": f"multipart/form-data; boundary={boundary}"}
    failures = []

    def client(uploads):
        connection = http.client.HTTPConnection(host, int(port))
        for _ in range(uploads):
            connection.request("POST", "/api/v1/images", body=body, headers=headers)
            response = connection.getresponse()
            response.read()
            if response.status != 201:
                failures.append(response.status)
        connection.close()

    threads = [threading.Thread(target=client, args=(count // clients,)) for _ in range(clients)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - start
    if failures:
        sys.exit(f"{len(failures)} uploads failed: {failures[:5]}")
    print(f"{elapsed:.3f}")


if __name__ == "__main__":
    main()
