"""HTTP at the socket level: requests written byte by byte as the checks
choose them (malformed, partial, pipelined, slow) and answers read back
exactly as they arrive, in order.

Only the standard library.
"""
import socket
import struct
import time

# A guard against hangs, never a measure: an answer that should come comes
# long before it, even on a loaded machine under the sanitizers.
HANG_GUARD = 60


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # lower-case name -> list of values
        self.body = body

    def header(self, name):
        values = self.headers.get(name.lower())
        return values[0] if values else None

    def __repr__(self):
        return f"{self.status} {self.body[:200]!r}"


def request_bytes(method, target, headers=(), body=b"", host="127.0.0.1"):
    """A request; a Host header first unless `headers` names one, and a
    Content-Length for a body unless `headers` frames it."""
    lines = [f"{method} {target} HTTP/1.1"]
    names = {name.lower() for name, _ in headers}
    if "host" not in names:
        lines.append(f"Host: {host}")
    lines += [f"{name}: {value}" for name, value in headers]
    if body and "content-length" not in names and "transfer-encoding" not in names:
        lines.append(f"Content-Length: {len(body)}")
    head = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8", "surrogateescape")
    return head + (body if isinstance(body, bytes) else body.encode())


class RawConnection:
    """One client socket. Reads keep what arrived beyond one answer for the
    next (pipelined answers)."""

    def __init__(self, port, receive_buffer=None):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.settimeout(HANG_GUARD)
        self.socket.connect(("127.0.0.1", port))
        self.buffer = b""
        self.ended = False  # the server's orderly end (FIN) was read

    def send(self, data):
        """Sends all of `data`; False when the server has closed."""
        try:
            self.socket.sendall(data)
            return True
        except OSError:
            return False

    def send_slowly(self, data, piece=1, pause=0.002):
        for start in range(0, len(data), piece):
            if not self.send(data[start:start + piece]):
                return False
            time.sleep(pause)
        return True

    def _fill(self, deadline):
        """Reads more; False at the end of the stream, on a reset or when
        the deadline passes."""
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return False
        self.socket.settimeout(remaining)
        try:
            data = self.socket.recv(256 * 1024)
        except socket.timeout:
            return False
        except OSError:
            return False
        if not data:
            self.ended = True
            return False
        self.buffer += data
        return True

    def _take_line(self, deadline):
        while b"\r\n" not in self.buffer:
            if not self._fill(deadline):
                return None
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def _take(self, count, deadline):
        while len(self.buffer) < count:
            if not self._fill(deadline):
                return None
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def read_answer(self, timeout=HANG_GUARD, head_request=False):
        """The next answer, 100 Continue skipped; None when the connection
        ends or nothing whole arrives within `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            status_line = self._take_line(deadline)
            if status_line is None:
                return None
            parts = status_line.split(b" ", 2)
            if len(parts) < 2 or not parts[1].isdigit():
                raise ValueError(f"not a status line: {status_line!r}")
            status = int(parts[1])
            headers = {}
            while True:
                line = self._take_line(deadline)
                if line is None:
                    return None
                if not line:
                    break
                name, _, value = line.decode("latin-1").partition(":")
                headers.setdefault(name.strip().lower(), []).append(value.strip())
            if status != 100:
                break
        answer = Answer(status, headers, b"")
        if head_request or status in (204, 304):
            return answer
        if "chunked" in (answer.header("transfer-encoding") or "").lower():
            body = b""
            while True:
                size_line = self._take_line(deadline)
                if size_line is None:
                    return None
                size = int(size_line.split(b";")[0], 16)
                chunk = self._take(size + 2, deadline)
                if chunk is None:
                    return None
                if size == 0:
                    break
                body += chunk[:-2]
            answer.body = body
            return answer
        length = answer.header("content-length")
        if length is not None:
            body = self._take(int(length), deadline)
            if body is None:
                return None
            answer.body = body
            return answer
        while self._fill(deadline):  # to the close
            pass
        answer.body, self.buffer = self.buffer, b""
        return answer

    def exchange(self, data, timeout=HANG_GUARD):
        self.send(data)
        return self.read_answer(timeout)

    def ends_in_order(self, timeout=HANG_GUARD):
        """Whether the server ends the connection with an orderly close (any
        unread answer bytes are dropped)."""
        deadline = time.monotonic() + timeout
        while self._fill(deadline):
            pass
        return self.ended

    def is_closed_by_server(self, timeout=HANG_GUARD):
        """Whether the connection ends, orderly or by a reset."""
        deadline = time.monotonic() + timeout
        while self._fill(deadline):
            pass
        return time.monotonic() < deadline

    def shut_write(self):
        try:
            self.socket.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        self.socket.close()

    def reset(self):
        """Closes with a reset (RST) instead of an orderly end."""
        try:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.socket.close()
