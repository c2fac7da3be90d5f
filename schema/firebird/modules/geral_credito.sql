-- Customer credit: finance parameters, receivable titles with their
-- payments and returns, customer groups and their credit rows, the payment
-- forms of counter attendances and service orders with their conditions,
-- the workshop's visit rule and zero-value return switch, the unbilled
-- requests and quotes, and the queue of changed credit limits.

-- Customer credit row and date of the customer's last visit.
ALTER TABLE FAT_CLIENTE
    ADD SITUACAO_CREDITO      CHAR(1),
    ADD BLOQUEIO_CREDITO      CHAR(1),
    ADD DTA_ULTIMO_MOVIMENTO  DATE;

-- Customer groups with the group's credit row.
CREATE TABLE FAT_GRUPO_CLIENTE (
    GRUPO_CLIENTE     INTEGER NOT NULL,
    SITUACAO_CREDITO  CHAR(1),
    BLOQUEIO_CREDITO  CHAR(1),
    LIMITE_CREDITO    NUMERIC(15,2),
    CONSTRAINT PK_FAT_GRUPO_CLIENTE PRIMARY KEY (GRUPO_CLIENTE)
);

-- Finance parameters of a branch: which title kinds count against the
-- credit limit, group and monthly limits, the unbilled values and the
-- allowed overdue days.
CREATE TABLE FIN_PARAMETRO (
    EMPRESA                        INTEGER NOT NULL,
    REVENDA                        INTEGER NOT NULL,
    CONS_LIMITECRED_CARTAO         CHAR(1),
    CONS_LIMITECRED_CHEQUE         CHAR(1),
    CONS_LIMITECRED_CTARECEBER     CHAR(1),
    CONS_AD_RECEB_COMPRA_PRAZO     CHAR(1),
    UTILIZAR_LIMITE_GRUPO          CHAR(1),
    LIMITE_CREDITO_MENSAL          CHAR(1),
    SOMAR_VENDAS_NAOREALIZADAS     CHAR(1),
    SOMAR_VENDAS_BALCAO            CHAR(1),
    SOMAR_VENDAS_OFICINA           CHAR(1),
    SOMAR_VENDAS_ORCAMENTOS        CHAR(1),
    SOMAR_TODO_ATENDIMENTO         CHAR(1),
    DIAS_BLOQUEIO_CREDITO          INTEGER,
    DIAS_BLOQUEIO_CREDITO_BALCAO   CHAR(1),
    DIAS_BLOQUEIO_CREDITO_OFICINA  CHAR(1),
    CONSTRAINT PK_FIN_PARAMETRO PRIMARY KEY (EMPRESA, REVENDA)
);

-- Titles to pay and to receive.
CREATE TABLE FIN_TITULO (
    EMPRESA         INTEGER NOT NULL,
    REVENDA         INTEGER NOT NULL,
    TITULO          INTEGER NOT NULL,
    DUPLICATA       VARCHAR(10) NOT NULL,
    CLIENTE         NUMERIC(15,0) NOT NULL,
    TIPO            VARCHAR(2) NOT NULL,
    PAGAR_RECEBER   CHAR(1),
    STATUS          VARCHAR(2),
    DTA_VENCIMENTO  DATE,
    OPERACAO        INTEGER,
    VAL_TITULO      NUMERIC(15,2),
    VAL_HOLD_BACK                  NUMERIC(15,2),
    VAL_FLOOR_PLAN                 NUMERIC(15,2),
    VAL_BONUS                      NUMERIC(15,2),
    VAL_CONTRIBUICAO               NUMERIC(15,2),
    VAL_PAGTO_NG                   NUMERIC(15,2),
    VAL_SEGURO_NG                  NUMERIC(15,2),
    VAL_JUROS_NG                   NUMERIC(15,2),
    VAL_MULTA_NG                   NUMERIC(15,2),
    VAL_N_JUDICIAL_NG              NUMERIC(15,2),
    VAL_T_CARTORIO_NG              NUMERIC(15,2),
    VAL_SPC_NG                     NUMERIC(15,2),
    VAL_SERASA_NG                  NUMERIC(15,2),
    VAL_GRAVAME_NG                 NUMERIC(15,2),
    VAL_TXBANCO_NG                 NUMERIC(15,2),
    VAL_DESCONTO_NG                NUMERIC(15,2),
    CONSTRAINT PK_FIN_TITULO PRIMARY KEY (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO)
);

-- Payments of a title (several per title).
CREATE TABLE FIN_TITULO_PAGAMENTO (
    EMPRESA        INTEGER NOT NULL,
    REVENDA        INTEGER NOT NULL,
    TITULO         INTEGER NOT NULL,
    DUPLICATA      VARCHAR(10) NOT NULL,
    CLIENTE        NUMERIC(15,0) NOT NULL,
    TIPO           VARCHAR(2) NOT NULL,
    VAL_PAGAMENTO  NUMERIC(15,2)
);

-- Returns credited against a title.
CREATE TABLE FIN_DEVOLUCAO (
    EMPRESA        INTEGER NOT NULL,
    REVENDA        INTEGER NOT NULL,
    TITULO         INTEGER NOT NULL,
    DUPLICATA      VARCHAR(10) NOT NULL,
    CLIENTE        NUMERIC(15,0) NOT NULL,
    TIPO           VARCHAR(2) NOT NULL,
    VAL_DEVOLUCAO  NUMERIC(15,2)
);

-- Returned cheques of a title.
CREATE TABLE FIN_DEVOLUCAO_CHEQUE (
    EMPRESA        INTEGER NOT NULL,
    REVENDA        INTEGER NOT NULL,
    TITULO         INTEGER NOT NULL,
    DUPLICATA      VARCHAR(10) NOT NULL,
    CLIENTE        NUMERIC(15,0) NOT NULL,
    TIPO           VARCHAR(2) NOT NULL,
    VAL_DEVOLUCAO  NUMERIC(15,2)
);

-- Payment conditions: kind of payment ("A", "P", "F", "N", ...) and whether
-- a form under the condition counts among the unbilled values.
CREATE TABLE FAT_CONDICAO_PAGAMENTO (
    EMPRESA           INTEGER NOT NULL,
    CONDICAO          INTEGER NOT NULL,
    TIPO_PAGTO        CHAR(1),
    BLOQUEIA_CREDITO  CHAR(1),
    CONSTRAINT PK_FAT_CONDICAO_PAGAMENTO PRIMARY KEY (EMPRESA, CONDICAO)
);

-- Attendances (counter and workshop) with their department, the customer
-- invoiced, their origin ("P" counter, "O" workshop) and situation.
CREATE TABLE OFI_ATENDIMENTO (
    EMPRESA              INTEGER NOT NULL,
    REVENDA              INTEGER NOT NULL,
    CONTATO              INTEGER NOT NULL,
    DEPARTAMENTO         INTEGER,
    CLIENTE_FATURAMENTO  NUMERIC(15,0),
    ORIGEM               CHAR(1),
    SITUACAO             INTEGER,
    CONSTRAINT PK_OFI_ATENDIMENTO PRIMARY KEY (EMPRESA, REVENDA, CONTATO)
);

-- Payment forms of an attendance.
CREATE TABLE OFI_FORMA_PAGAMENTO (
    EMPRESA   INTEGER NOT NULL,
    REVENDA   INTEGER NOT NULL,
    CONTATO   INTEGER NOT NULL,
    CONTADOR  INTEGER NOT NULL,
    CONDICAO  INTEGER,
    ORIGEM    CHAR(1),
    VALOR     NUMERIC(15,2)
);

-- Payment forms of a service order, per service type of the order.
CREATE TABLE OFI_FORMA_PAGAMENTO_OS (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    NRO_OS           INTEGER NOT NULL,
    TIPO_SERVICO_OS  CHAR(1) NOT NULL,
    CONTADOR         INTEGER,
    CONDICAO         INTEGER,
    ORIGEM           CHAR(1),
    VALOR            NUMERIC(15,2)
);

-- Service types still open on a service order (9 = closed).
ALTER TABLE OFI_ORDEM_SERVICO
    ADD SERVICO_EXTERNO     INTEGER,
    ADD SERVICO_REVISAO     INTEGER,
    ADD SITUACAO_FRANQUIA   INTEGER;

-- Requests of a contact: their service type and the quote they came from.
ALTER TABLE OFI_SOLICITACAO
    ADD TIPO_SERVICO_OS  CHAR(1),
    ADD NRO_ORCAMENTO    INTEGER;

CREATE TABLE OFI_PECA_SOLICITADA (
    EMPRESA       INTEGER NOT NULL,
    REVENDA       INTEGER NOT NULL,
    CONTATO       INTEGER NOT NULL,
    SOLICITACAO   INTEGER NOT NULL,
    VAL_UNITARIO  NUMERIC(15,4),
    QUANTIDADE    NUMERIC(15,4),
    VAL_DESCONTO  NUMERIC(15,2)
);

CREATE TABLE OFI_SERVICO_SOLICITADO (
    EMPRESA       INTEGER NOT NULL,
    REVENDA       INTEGER NOT NULL,
    CONTATO       INTEGER NOT NULL,
    SOLICITACAO   INTEGER NOT NULL,
    QUANTIDADE    NUMERIC(15,4),
    VAL_UNITARIO  NUMERIC(15,4),
    VAL_DESCONTO  NUMERIC(15,2)
);

-- Quotes of a contact and the day they stop being valid.
CREATE TABLE OFI_ORCAMENTO (
    EMPRESA        INTEGER NOT NULL,
    REVENDA        INTEGER NOT NULL,
    CONTATO        INTEGER NOT NULL,
    NRO_ORCAMENTO  INTEGER NOT NULL,
    DTA_VALIDADE   DATE,
    CONSTRAINT PK_OFI_ORCAMENTO PRIMARY KEY (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO)
);

-- Counter lines of an attendance.
CREATE TABLE PEC_PECA_BALCAO (
    EMPRESA              INTEGER NOT NULL,
    REVENDA              INTEGER NOT NULL,
    ATENDE_BALCAO        INTEGER NOT NULL,
    CLIENTE_ATENDIMENTO  NUMERIC(15,0),
    VAL_TOTAL            NUMERIC(15,2)
);

-- The workshop's credit and visit rules and its zero-value return switch.
ALTER TABLE OFI_PARAMETRO
    ADD BLOQUEAR_CLIENTE_SEM_CREDITO  CHAR(1),
    ADD BLOQUEAR_SEM_ORCAMENTO        CHAR(1),
    ADD BLOQUEAR_PF_SEM_PASSAGEM      INTEGER,
    ADD BLOQUEAR_PJ_SEM_PASSAGEM      INTEGER,
    ADD BLOQUEAR_OS_ZERADA            CHAR(1);

-- Transaction types: "E" entry, "S" exit.
ALTER TABLE FAT_TIPO_TRANSACAO ADD TIPO CHAR(1);

-- Invoice total.
ALTER TABLE FAT_MOVIMENTO_CAPA ADD TOT_NOTA_FISCAL NUMERIC(15,2);

-- The automaker's order portal: the order of a contact and its payment.
ALTER TABLE FOR_PARAMETRO ADD INTEGRA_AUTO_BUSCA CHAR(1);
ALTER TABLE CAC_CONTATO ADD ORDER_ID_AUTO_BUSCA INTEGER;

CREATE TABLE FOR_AUTO_BUSCA_PEDIDO (
    EMPRESA       INTEGER NOT NULL,
    REVENDA       INTEGER NOT NULL,
    ORDER_ID      INTEGER NOT NULL,
    PAYMENT_CODE  VARCHAR(30),
    CONSTRAINT PK_FOR_AUTO_BUSCA_PEDIDO PRIMARY KEY (EMPRESA, REVENDA, ORDER_ID)
);

-- Changed credit limits to be sent to the automaker interface.
ALTER TABLE REN_PARAMETRO ADD UTILIZA_PLR_API CHAR(1);

CREATE TABLE REN_LIMITE_CREDITO (
    CLIENTE    NUMERIC(15,0) NOT NULL,
    DTA_ENVIO  TIMESTAMP,
    CONSTRAINT PK_REN_LIMITE_CREDITO PRIMARY KEY (CLIENTE)
);
