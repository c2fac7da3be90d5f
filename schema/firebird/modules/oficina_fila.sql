-- The service order's change stamp, the automakers' order queues and the
-- switches that feed them. Grouped by table.

-- Time of the order's last change; who reopened it and when.
ALTER TABLE OFI_ORDEM_SERVICO
    ADD DTA_ULTIMA_ALTERACAO  TIMESTAMP,
    ADD DTA_REABERTURA_OS     TIMESTAMP,
    ADD USU_REABERTURA_OS     INTEGER;

-- Delivery date of the attendance and whether it is a delivery appointment.
ALTER TABLE OFI_ATENDIMENTO
    ADD DTA_ENTREGA          TIMESTAMP,
    ADD AGENDAMENTO_ENTREGA  CHAR(1);

-- Order queue of the Renault, Nissan, Ford and automaker-group integrators.
CREATE TABLE ITC_OS_RENAULT (
    EMPRESA            INTEGER NOT NULL,
    REVENDA            INTEGER NOT NULL,
    NRO_OS             INTEGER NOT NULL,
    TIPO               VARCHAR(2) NOT NULL,
    DTA_INCLUSAO       TIMESTAMP NOT NULL,
    DTA_TRANSMISSAO    TIMESTAMP,
    PROTOCOLO_RETORNO  VARCHAR(100)
);

-- Order queue of the automaker group's second order interface.
CREATE TABLE ITC_OS_FCA (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    NRO_OS           INTEGER NOT NULL,
    TIPO             VARCHAR(2) NOT NULL,
    DTA_INCLUSAO     TIMESTAMP NOT NULL,
    DTA_TRANSMISSAO  TIMESTAMP
);

-- Order queue of the Hyundai integrator.
CREATE TABLE ITC_OS_HYUNDAI (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    NRO_OS           INTEGER NOT NULL,
    TIPO             VARCHAR(2) NOT NULL,
    DTA_INCLUSAO     TIMESTAMP NOT NULL,
    DTA_TRANSMISSAO  TIMESTAMP
);

-- Nissan: the order export switch and the dealer number.
ALTER TABLE NIS_PARAMETRO
    ADD INTEGRA_SIN_OS  CHAR(1),
    ADD NUMERO_DN       VARCHAR(10);

-- Renault and Nissan: the order queue switch.
ALTER TABLE REN_PARAMETRO ADD INTEGRA_OS CHAR(1);

-- Automaker group: the second order interface switch.
ALTER TABLE FCA_PARAMETRO ADD UTILIZA_INT_OS_20 VARCHAR(5);

-- Hyundai: the order queue switch.
ALTER TABLE HYU_PARAMETRO ADD INTEGRA_SAP_OS CHAR(1);

-- The Nissan export: the factory's scheduling id of an attendance.
ALTER TABLE OFI_ATENDIMENTO ADD AGENDAMENTO_FABRICA VARCHAR(20);

-- The salesman's CPF (the service consultant of the Nissan export).
ALTER TABLE FAT_VENDEDOR ADD CPF VARCHAR(14);

-- The earlier service type of a request whose type was changed.
ALTER TABLE OFI_SOLICITACAO ADD TIPO_SERVICO_OS_ANTERIOR CHAR(1);

-- Factory codes of a requested part and a requested service.
ALTER TABLE OFI_PECA_SOLICITADA ADD PECA_FABRICA VARCHAR(30);
ALTER TABLE OFI_SERVICO_SOLICITADO ADD SERVICO_FABRICA VARCHAR(30);

-- The factory code of a service and the kit of an order's service line.
ALTER TABLE OFI_SERVICO ADD CODIGO_FABRICA VARCHAR(30);
ALTER TABLE OFI_SERVICO_OS ADD KIT INTEGER;

-- The automaker's model and version codes of a vehicle model.
ALTER TABLE VEI_MODELO
    ADD MODELO_MONTADORA  VARCHAR(20),
    ADD VERSAO_MONTADORA  VARCHAR(20);

-- How a kit is priced ("S" or "A": by the kit's own values).
ALTER TABLE PEC_KIT ADD CALCULA_PRECO CHAR(1);

-- The branch's standard labour price policy.
ALTER TABLE OFI_PARAMETRO ADD POLITICA_PADRAO INTEGER;

-- Nissan interface: vehicles, one per chassis.
CREATE TABLE ITC_VEICULO (
    ID_VEICULO           INTEGER NOT NULL,
    COD_GRUPO_MONTADORA  VARCHAR(10),
    MARCA                VARCHAR(40),
    MODELO               VARCHAR(60),
    ANOMODELO            VARCHAR(9),
    COR                  VARCHAR(15),
    CHASSI               VARCHAR(30),
    PLACA                VARCHAR(10),
    VALOR                NUMERIC(15,2),
    QUILOMETRAGEM        INTEGER,
    CONSTRAINT PK_ITC_VEICULO PRIMARY KEY (ID_VEICULO)
);

-- Nissan interface: customers, one per CPF or CNPJ.
CREATE TABLE ITC_CADCLIENTE (
    CPF_CNPJ               VARCHAR(20) NOT NULL,
    TIPO_PESSOA            CHAR(1),
    NOME                   VARCHAR(40),
    TIPOVIA                VARCHAR(20),
    LOGRADOURO             VARCHAR(60),
    NUMERO                 VARCHAR(10),
    COMPLEMENTO            VARCHAR(15),
    BAIRRO                 VARCHAR(40),
    CEP                    VARCHAR(10),
    MUNICIPIO              VARCHAR(60),
    UF                     VARCHAR(2),
    RAMAL                  VARCHAR(10),
    E_MAIL                 VARCHAR(100),
    IDENTIDADE             VARCHAR(20),
    SEXO                   CHAR(1),
    DATA_NASCIMENTO        TIMESTAMP,
    INSCRICAO_ESTADUAL     VARCHAR(20),
    DATA_INICIO_ATIVIDADE  TIMESTAMP,
    DATA_CADASTRO          TIMESTAMP,
    STATUS_CADASTRO        CHAR(1),
    SSP                    VARCHAR(10),
    ESTADO_CIVIL           VARCHAR(10),
    CONSTRAINT PK_ITC_CADCLIENTE PRIMARY KEY (CPF_CNPJ)
);

-- Nissan interface: the phones and e-mails of a customer.
CREATE TABLE ITC_CONTATO (
    CPF_CNPJ   VARCHAR(20) NOT NULL,
    SEQUENCIA  INTEGER NOT NULL,
    VALOR      VARCHAR(100),
    TIPO       CHAR(1),
    CONSTRAINT PK_ITC_CONTATO PRIMARY KEY (CPF_CNPJ, SEQUENCIA)
);

-- Nissan interface: one order row per request and export.
CREATE TABLE ITC_SIN (
    ID                     INTEGER NOT NULL,
    NUMERO_DN              VARCHAR(15),
    TIPO                   CHAR(1),
    ID_SIN                 INTEGER,
    STATUS                 CHAR(1),
    DATA                   TIMESTAMP,
    CPF_CNPJ               VARCHAR(20),
    CPF_CONSULTOR          VARCHAR(14),
    NOME_CONSULTOR         VARCHAR(60),
    ID_VEICULO             INTEGER,
    DTA_CRIACAO            DATE,
    DTA_ATUALIZACAO_DMS    TIMESTAMP,
    ID_SISDIA              INTEGER,
    NRO_OS                 INTEGER,
    TIPO_OS                CHAR(1),
    TIPO_SERVICO_ANTERIOR  CHAR(1),
    STATUS_OS              CHAR(1),
    DTA_FECHAMENTO         DATE,
    CONSTRAINT PK_ITC_SIN PRIMARY KEY (ID)
);

-- Nissan interface: the parts of an order row.
ALTER TABLE ITC_PECAS
    ADD PECA_SIN        VARCHAR(30),
    ADD ID              INTEGER,
    ADD COD_PACOTE_DMS  INTEGER,
    ADD COD_PACOTE_SIN  INTEGER;

-- Nissan interface: the services of an order row.
CREATE TABLE ITC_SERVICOS (
    ID              INTEGER NOT NULL,
    CONTADOR        INTEGER NOT NULL,
    SERVICO_SIN     VARCHAR(30),
    TIPO_SERVICO    VARCHAR(30),
    DESCRICAO       VARCHAR(200),
    TEMPO           NUMERIC(15,4),
    VAL_SERVICO     NUMERIC(15,2),
    CODIGO_DMS      INTEGER,
    COD_PACOTE_SIN  INTEGER,
    COD_PACOTE_DMS  INTEGER,
    CONSTRAINT PK_ITC_SERVICOS PRIMARY KEY (ID, CONTADOR)
);

-- Nissan interface: the complete kits of an order row.
CREATE TABLE ITC_PACOTE (
    ID              INTEGER NOT NULL,
    CONTADOR_PAC    INTEGER NOT NULL,
    CODIGO_DMS      INTEGER,
    DESCRICAO       VARCHAR(100),
    CODIGO_NISSAN   VARCHAR(30),
    CODIGO_MODELO   VARCHAR(20),
    CODIGO_VERSAO   VARCHAR(20),
    COD_PACOTE_SIN  INTEGER,
    COD_PACOTE_DMS  INTEGER,
    PRECO_PUBLICO   VARCHAR(20),
    CONSTRAINT PK_ITC_PACOTE PRIMARY KEY (ID, CONTADOR_PAC)
);

-- Nissan interface: the services and parts of a kit.
CREATE TABLE ITC_PACOTE_ITEM (
    ID                  INTEGER NOT NULL,
    CONTADOR_PAC        INTEGER NOT NULL,
    CONTADOR_ITEM       INTEGER NOT NULL,
    CODIGO_ITEM_DMS     INTEGER,
    CODIGO_ITEM_NISSAN  VARCHAR(30),
    QUANTIDADE          NUMERIC(15,4),
    TIPO                CHAR(1),
    CONSTRAINT PK_ITC_PACOTE_ITEM PRIMARY KEY (ID, CONTADOR_PAC, CONTADOR_ITEM)
);

-- Scania closing by request: a request pending at the front cash desk.
ALTER TABLE OFI_SOLICITACAO ADD PEND_FRENTE_CAIXA CHAR(1);

-- Scania: a service type of maintenance contracts.
ALTER TABLE OFI_TIPO_SERVICO ADD SCA_CONTRATO_MANUTENCAO CHAR(1);

-- The start of service of an order's service line.
ALTER TABLE OFI_SERVICO_OS ADD DTA_INICIO_SERVICO TIMESTAMP;

-- Scania warranty claims (R.R.) of an order's requests.
CREATE TABLE SCA_DADOS_GARANTIA (
    ID_GARANTIA      INTEGER NOT NULL,
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    NRO_OS           INTEGER NOT NULL,
    NRO_SOLICITACAO  INTEGER NOT NULL,
    NRO_RR           VARCHAR(20),
    CONSTRAINT PK_SCA_DADOS_GARANTIA PRIMARY KEY (ID_GARANTIA)
);

-- Scania: the status history of a warranty claim.
CREATE TABLE SCA_DADOS_GARANTIA_ATUALIZACAO (
    ID_GARANTIA_ATUALIZA  INTEGER NOT NULL,
    ID_GARANTIA           INTEGER NOT NULL,
    SEQUENCIA             INTEGER NOT NULL,
    ID_SITUACAO_RR        INTEGER,
    DTA_CADASTRO          TIMESTAMP,
    USUARIO_CADASTRO      INTEGER,
    CONSTRAINT PK_SCA_DADOS_GARANTIA_ATUALIZA PRIMARY KEY (ID_GARANTIA_ATUALIZA)
);

-- Scania: the situations of a warranty claim ("A" open, "AT" and others).
CREATE TABLE SCA_CAD_SITUACAO_RR (
    ID_SITUACAO_RR    INTEGER NOT NULL,
    COD_SITUACAO_RR   VARCHAR(5),
    DESC_SITUACAO_RR  VARCHAR(60),
    CONSTRAINT PK_SCA_CAD_SITUACAO_RR PRIMARY KEY (ID_SITUACAO_RR)
);

-- Scania: the detail of a warranty claim.
CREATE TABLE SCA_DADOS_GARANTIA_DESMEMBRA (
    ID_GARANTIA  INTEGER NOT NULL
);

CREATE TABLE SCA_DADOS_GARANTIA_PROD_FATOR (
    ID_GARANTIA  INTEGER NOT NULL
);

CREATE TABLE SCA_DADOS_GARANTIA_PRODUTOS (
    ID_GARANTIA  INTEGER NOT NULL
);

CREATE TABLE SCA_DADOS_GARANTIA_RECLAMACAO (
    ID_GARANTIA  INTEGER NOT NULL
);

CREATE TABLE SCA_DADOS_GARANTIA_RECLAMACAO2 (
    ID_GARANTIA  INTEGER NOT NULL
);
