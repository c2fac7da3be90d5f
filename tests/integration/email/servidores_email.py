# Local SMTP (plain, STARTTLS required, implicit TLS) and HTTP servers for the e-mail tests.
import asyncio, base64, email, email.policy, itertools, json, os, ssl, sys, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

saida, cert, chave, pronto = sys.argv[1:5]
os.makedirs(os.path.join(saida, "smtp"), exist_ok=True)
os.makedirs(os.path.join(saida, "api"), exist_ok=True)
contador = itertools.count(1)
trava = threading.Lock()

def gravar(pasta, dados):
    with trava:
        n = next(contador)
    nome = os.path.join(saida, pasta, "%05d.json" % n)
    with open(nome + ".tmp", "w", encoding="utf-8") as f:
        json.dump(dados, f, ensure_ascii=False)
    os.rename(nome + ".tmp", nome)

def autenticar(server, session, envelope, mechanism, auth_data):
    if (isinstance(auth_data, LoginPassword) and auth_data.login == b"remetente"
            and auth_data.password == b"senha-correta"):
        return AuthResult(success=True, auth_data="remetente")
    return AuthResult(success=False, handled=False)

class Recebedor:
    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        if "[demora]" in str(msg["Subject"]):
            await asyncio.sleep(6)
            return "250 OK"
        corpo, partes = None, []
        for parte in msg.walk():
            if parte.is_multipart():
                continue
            if corpo is None:
                corpo = parte.get_content()
                continue
            partes.append({
                "tipo": parte.get_content_type(),
                "disposicao": parte.get_content_disposition(),
                "arquivo": parte.get_filename(),
                "dados": base64.b64encode(parte.get_payload(decode=True)).decode(),
            })
        ssl_obj = server.transport.get_extra_info("ssl_object")
        gravar("smtp", {
            "de": envelope.mail_from, "para": envelope.rcpt_tos,
            "autenticado": session.auth_data if session.authenticated else None,
            "tls": ssl_obj.version() if ssl_obj else None,
            "assunto": str(msg["Subject"]), "bruto": envelope.content.decode("latin-1"),
            "cabecalhos": {k: str(v) for k, v in msg.items() if k in ("From", "To", "Cc", "Bcc", "Reply-To")},
            "tipo": msg.get_content_type(), "corpo": corpo, "partes": partes,
        })
        return "250 OK"

class Api(BaseHTTPRequestHandler):
    # Per branch (Revenda): does it send with OAuth2, and how the send route answers.
    USA = {1: "true", 2: "false", 3: "true", 4: "true", 5: "true"}
    ENVIO = {1: (200, "true"), 3: (500, "Token OAuth2 expirado"),
             4: (200, '{"Sucesso": false, "Mensagem": "Caixa de correio bloqueada"}'), 5: (200, "false")}

    def do_POST(self):
        tamanho = int(self.headers.get("Content-Length", "0"))
        corpo = json.loads(self.rfile.read(tamanho).decode("utf-8"))
        gravar("api", {"rota": self.path, "tipo": self.headers.get("Content-Type"), "corpo": corpo})
        revenda = corpo.get("Revenda")
        if self.path.endswith("/Geral/EmailNFeOAuth2/NFeUsaMicrosoftOAuth2"):
            estado, texto = 200, self.USA.get(revenda, "false")
        elif self.path.endswith("/Geral/EmailNFeOAuth2/EnviarEmail"):
            estado, texto = self.ENVIO.get(revenda, (400, "Revenda desconhecida"))
        else:
            estado, texto = 404, "Rota desconhecida"
        dados = texto.encode("utf-8")
        self.send_response(estado)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(dados)))
        self.end_headers()
        self.wfile.write(dados)

    def log_message(self, *args):
        pass

async def principal():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, chave)
    loop = asyncio.get_running_loop()
    def fabrica(**kw):
        return lambda: SMTP(Recebedor(), authenticator=autenticar, hostname="teste.local", **kw)
    simples = await loop.create_server(fabrica(auth_require_tls=False), "127.0.0.1", 0)
    starttls = await loop.create_server(fabrica(tls_context=ctx, require_starttls=True), "127.0.0.1", 0)
    implicito = await loop.create_server(fabrica(auth_require_tls=False), "127.0.0.1", 0, ssl=ctx)
    http = ThreadingHTTPServer(("127.0.0.1", 0), Api)
    threading.Thread(target=http.serve_forever, daemon=True).start()
    portas = {"simples": simples.sockets[0].getsockname()[1],
              "starttls": starttls.sockets[0].getsockname()[1],
              "implicito": implicito.sockets[0].getsockname()[1],
              "http": http.server_address[1]}
    with open(pronto + ".tmp", "w") as f:
        json.dump(portas, f)
    os.rename(pronto + ".tmp", pronto)
    await asyncio.Event().wait()

asyncio.run(principal())
