"""The anchor of the feed's load benchmark (bench/feed_load.sh): Python's
standard-library HTTP server answering GET /state with a payload of the
feed's size, HTTP/1.0, one request per connection.
    python3 feed_python_anchor.py [seconds]
prints the bound port on its first line and stops after the given seconds."""
import http.server
import sys
import threading

BODY = b"x" * 300


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Timer(float(sys.argv[1]) if len(sys.argv) > 1 else 30.0, server.shutdown).start()
server.serve_forever()
