# Local servers of the data-lake and payment-hub tests: the data-lake relay
# over HTTP and over HTTPS, and the payment hub over HTTPS (TLS 1.2 only).
# Each request is kept as a JSON file (method, path, headers, body in base64);
# the answer comes from <saida>/<papel>.resposta ({"status", "corpo", "atraso"}) when it
# exists. The hub checks the signature of a cancel with its secret.
import base64, hashlib, itertools, json, os, ssl, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

saida, cert, chave, segredo, pronto = sys.argv[1:6]
contador = itertools.count(1)
trava = threading.Lock()

def gravar(papel, dados):
    pasta = os.path.join(saida, papel)
    os.makedirs(pasta, exist_ok=True)
    with trava:
        n = next(contador)
    nome = os.path.join(pasta, "%05d.json" % n)
    with open(nome + ".tmp", "w", encoding="utf-8") as f:
        json.dump(dados, f, ensure_ascii=False)
    os.rename(nome + ".tmp", nome)

def fabrica(papel):
    class Atende(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        def log_message(self, *a):
            pass
        def tratar(self):
            tamanho = int(self.headers.get("Content-Length") or 0)
            corpo = self.rfile.read(tamanho) if tamanho else b""
            registro = {"metodo": self.command, "caminho": self.path,
                        "cabecalhos": [[k, v] for k, v in self.headers.items()],
                        "corpo": base64.b64encode(corpo).decode(), "versao": self.request_version}
            status, resposta = 200, '{"ok":true}'
            arquivo = os.path.join(saida, papel + ".resposta")
            if os.path.exists(arquivo):
                with open(arquivo, encoding="utf-8") as f:
                    r = json.load(f)
                status, resposta = r["status"], r["corpo"]
                time.sleep(r.get("atraso", 0))
            if papel == "hub" and self.path.endswith("/sales/cancel"):
                try:
                    doc = json.loads(corpo.decode("utf-8"))
                    esperado = hashlib.sha256((doc["merchantOrderId"] + str(doc["transactionType"]) + segredo)
                                              .encode("latin-1")).hexdigest()
                    valida = doc["signature"] == esperado
                except Exception:
                    valida = False
                registro["assinatura_valida"] = valida
                status, resposta = (200, '{"cancelado":true}') if valida else (401, '{"erro":"assinatura"}')
            if hasattr(self.connection, "version"):
                registro["tls"] = self.connection.version()
            gravar(papel, registro)
            dados = resposta.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(dados)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(dados)
        do_GET = tratar
        do_POST = tratar
    return Atende

def servidor(papel, tls, somente12=False):
    s = ThreadingHTTPServer(("127.0.0.1", 0), fabrica(papel))
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, chave)
        if somente12:
            ctx.minimum_version = ssl.TLSVersion.TLSv1_2
            ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        s.socket = ctx.wrap_socket(s.socket, server_side=True)
    threading.Thread(target=s.serve_forever, daemon=True).start()
    return s.server_address[1]

portas = {"relay": servidor("relay", False), "relay_tls": servidor("relay_tls", True),
          "hub": servidor("hub", True, True)}
with open(pronto + ".tmp", "w") as f:
    json.dump(portas, f)
os.rename(pronto + ".tmp", pronto)
threading.Event().wait()
