/*
 * Holds the monitor's page as one raw string and hands it out by reference. In the browser, the
 * script fetches /api/estado on load and then every 1000 ms, and desenha turns the answer into
 * labels, grid and trace text. Row commands go through menu, which posts the selected id, shows
 * any error and refreshes at once; viewing a monitor file is a GET of its own. The selected id and
 * the last drawn grid live in script variables, so a reload starts with no selection until the
 * first state arrives.
 */
#include "dms/monitor_page.h"

namespace dms {

namespace {

// The grid's columns (field, title) are in the script; the commands act on
// the selected row, as the grid's menu did on the current record.
const char* const kPagina = R"PAGE(<!DOCTYPE html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<title>Servidor Datasnap</title>
<style>
body { font-family: sans-serif; margin: 0; font-size: 13px; }
#Panel1 { padding: 6px 10px; background: #e8e8e8; border-bottom: 1px solid #bbb; }
#PgePrincipal nav button { border: 1px solid #bbb; border-bottom: none; background: #f4f4f4; padding: 4px 12px; }
#PgePrincipal nav button.ativa { background: #fff; font-weight: bold; }
.tab { padding: 8px 10px; border-top: 1px solid #bbb; }
#lblUsuarios { text-align: center; font-weight: bold; font-size: 15px; margin: 4px 0 8px; }
#menu button { margin: 0 4px 6px 0; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #ccc; padding: 3px 6px; text-align: left; white-space: nowrap; }
th { background: #eee; }
tbody tr:nth-child(even) { background: #f6f9ff; }
tbody tr.selecionada { background: #3a6ea5; color: #fff; }
#lblConexao { margin-top: 8px; cursor: default; user-select: none; }
#mensagem { margin-top: 8px; color: #a00; white-space: pre-wrap; }
#arquivoMonitor, #mmoMonitor { white-space: pre-wrap; font-family: monospace; border: 1px solid #ccc; padding: 6px;
  max-height: 400px; overflow: auto; }
</style>
</head>
<body>
<div id="Panel1"><span id="lblPorta">Porta de Conexão: </span></div>
<div id="PgePrincipal">
<nav><button id="btnTabMonitor" class="ativa">Monitor</button><button id="btnTabTrace" hidden>Trace</button></nav>
<div id="tabMonitor" class="tab">
<div id="lblUsuarios">USUÁRIOS LOGADOS</div>
<div id="menu">
<button id="btnKick">Kick Usuário</button>
<button id="btnHabilita">Habilita Monitor</button>
<button id="btnDesabilita">Desabilita Monitor</button>
<button id="btnVisualizar">Visualizar Monitor</button>
<button id="btnSair">Sair</button>
</div>
<table id="cxdbGridClientes"><thead><tr id="titulos"></tr></thead><tbody id="linhas"></tbody></table>
<div id="lblConexao">Desconectado</div>
<div id="mensagem"></div>
<pre id="arquivoMonitor" hidden></pre>
</div>
<div id="tabTrace" class="tab" hidden><pre id="mmoMonitor"></pre></div>
</div>
<script>
"use strict";
const COLUNAS = [["ID", "Id"], ["USER_NAME", "Nome Usuário"], ["COMPUTER_NAME", "Nome Computador"],
  ["COMPUTER_IP", "IP Cliente"], ["DATA_COMPILA", "Data/Hora Compilação"], ["HORA_CONEXAO", "Data/Hora Conexão"],
  ["ULTIMA_REQUISICAO", "Última Requisição"], ["ID_BD", "ID do Banco"], ["UTIL_REDIRECIONA", "Util. Redireciona"]];
const $ = (id) => document.getElementById(id);
const base = window.location.origin;
let selecionado = 0;
let ids = [];
let gradeDesenhada = "";

for (const [, titulo] of COLUNAS) {
  const th = document.createElement("th");
  th.textContent = titulo;
  $("titulos").appendChild(th);
}

function mensagem(texto) { $("mensagem").textContent = texto || ""; }

async function comando(caminho, corpo) {
  const r = await fetch(base + caminho, {
    method: "POST", cache: "no-store", credentials: "same-origin",
    headers: {"Content-Type": "application/json", "X-Requested-With": "dms-monitor"},
    body: JSON.stringify(corpo || {})
  });
  if (!r.ok) throw new Error(r.status + " " + (await r.text()));
  return r.json();
}

function mostraAba(trace) {
  $("tabMonitor").hidden = trace;
  $("tabTrace").hidden = !trace;
  $("btnTabMonitor").classList.toggle("ativa", !trace);
  $("btnTabTrace").classList.toggle("ativa", trace);
}

function marcaSelecionado() {
  for (const l of $("linhas").children) l.classList.toggle("selecionada", Number(l.dataset.id) === selecionado);
}

function desenhaGrade(usuarios) {
  const corpo = document.createElement("tbody");
  corpo.id = "linhas";
  for (const u of usuarios) {
    const tr = document.createElement("tr");
    tr.id = "linha-" + u.ID;
    tr.dataset.id = u.ID;
    if (u.ID === selecionado) tr.className = "selecionada";
    for (const [campo] of COLUNAS) {
      const td = document.createElement("td");
      td.textContent = u[campo];
      tr.appendChild(td);
    }
    tr.addEventListener("click", () => {
      selecionado = u.ID;
      marcaSelecionado();
    });
    corpo.appendChild(tr);
  }
  $("linhas").replaceWith(corpo);
}

function desenha(estado) {
  document.title = estado.titulo;
  $("lblPorta").textContent = estado.lblPorta;
  $("lblConexao").textContent = estado.lblConexao;
  ids = estado.usuarios.map((u) => u.ID);
  if (!ids.includes(selecionado)) selecionado = ids.length ? ids[0] : 0;
  const grade = JSON.stringify(estado.usuarios);
  if (grade !== gradeDesenhada) {
    gradeDesenhada = grade;
    desenhaGrade(estado.usuarios);
  } else {
    marcaSelecionado();
  }
  const btnTrace = $("btnTabTrace");
  if (btnTrace.hidden === estado.traceVisivel) {
    btnTrace.hidden = !estado.traceVisivel;
    if (!estado.traceVisivel) mostraAba(false);
  }
  const linhas = estado.trace.join("\n");
  if ($("mmoMonitor").textContent !== linhas) $("mmoMonitor").textContent = linhas;
}

async function atualiza() {
  try {
    const r = await fetch(base + "/api/estado", {cache: "no-store", credentials: "same-origin"});
    if (!r.ok) throw new Error(String(r.status));
    desenha(await r.json());
  } catch (e) {
    $("lblConexao").textContent = "Desconectado";
  }
}

async function menu(caminho, corpo) {
  if (!selecionado) return;
  try {
    const r = await comando(caminho, corpo);
    mensagem(r.ok ? "" : r.mensagem);
  } catch (e) {
    mensagem(e.message);
  }
  atualiza();
}

$("btnKick").addEventListener("click", () => menu("/api/kick", {id: selecionado}));
$("btnHabilita").addEventListener("click", () => menu("/api/monitor", {id: selecionado, ativar: true}));
$("btnDesabilita").addEventListener("click", () => menu("/api/monitor", {id: selecionado, ativar: false}));
$("btnVisualizar").addEventListener("click", async () => {
  if (!selecionado) return;
  try {
    const r = await fetch(base + "/api/monitor/" + selecionado, {cache: "no-store", credentials: "same-origin"});
    const resposta = await r.json();
    $("arquivoMonitor").hidden = !resposta.ok;
    $("arquivoMonitor").textContent = resposta.ok ? resposta.mensagem : "";
    mensagem(resposta.ok ? "" : resposta.mensagem);
  } catch (e) {
    mensagem(e.message);
  }
});
$("btnSair").addEventListener("click", async () => {
  try { await comando("/api/sair"); } catch (e) { mensagem(e.message); }
});
$("lblConexao").addEventListener("dblclick", async () => {
  try { await comando("/api/trace-toggle"); } catch (e) { mensagem(e.message); }
  atualiza();
});
$("btnTabMonitor").addEventListener("click", () => mostraAba(false));
$("btnTabTrace").addEventListener("click", () => mostraAba(true));

atualiza();
setInterval(atualiza, 1000);
</script>
</body>
</html>
)PAGE";

}  // namespace

// The page and the server must change together. The field names in COLUNAS are the keys FormShow
// writes for each user, and the X-Requested-With value is the one Requisicao compares, so a change
// on one side leaves cells blank or gets commands refused with 403. The Content-Security-Policy
// sent with the page allows inline script and style and connections to its own origin; an image,
// font or outside script added here would be blocked. Cell values are set through textContent, so
// markup in a user name shows as plain text. The raw string ends at the first )PAGE" sequence,
// which the page text must not contain.
const std::string& PaginaMonitor() {
    // Built once, on the first call, and the language makes that initialisation thread-safe. On
    // each poll the script keeps the selection while its id is still listed: with 7 selected, a
    // state listing 4 and 9 moves it to 4, and an empty list sets it to 0, which makes the row
    // commands do nothing. The grid is rebuilt only when the users' JSON differs from the last one
    // drawn; otherwise just the row highlight is refreshed. A failed poll changes only the
    // connection label and leaves the old rows on screen.
    static const std::string pagina = kPagina;
    // The reference stays valid until static objects are destroyed at exit, so callers need no
    // copy of their own.
    return pagina;
}

}  // namespace dms
