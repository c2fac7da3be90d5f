-- Workshop query modules: the tables their providers read that no other
-- file creates, and the columns they read that the existing tables lack.
-- Grouped by table.

-- Customer-care answers: the order they were given for.
ALTER TABLE CAC_RESPOSTA ADD EMPRESA INTEGER;
ALTER TABLE CAC_RESPOSTA ADD REVENDA INTEGER;
ALTER TABLE CAC_RESPOSTA ADD NRO_OS INTEGER;

-- Advisors: their reception hours on weekdays and on Saturdays.
ALTER TABLE FAT_VENDEDOR ADD HORARIO_RECEPCAO INTEGER;
ALTER TABLE FAT_VENDEDOR ADD HORARIO_RECEPCAO_SABADO INTEGER;

-- Receptions: vehicle, price policy and the booking columns of the agenda.
ALTER TABLE OFI_ATENDIMENTO ADD POLITICA_PRECO INTEGER;
ALTER TABLE OFI_ATENDIMENTO ADD QTD_TEMPOS NUMERIC(15,2);

-- Time-clock entries.

-- Mechanics: section, state and weekday shift schedule; their grade in a
-- speciality.
ALTER TABLE OFI_MECANICO ADD SECAO_OFICINA INTEGER;
ALTER TABLE OFI_MECANICO ADD STATUS VARCHAR(20);
ALTER TABLE OFI_ESPECIALIDADE_MECANICO ADD NOTA INTEGER;

-- Shift schedules of the mechanics.

-- Workshop schedule: times and section of each row.

-- Descriptions of registries.
ALTER TABLE OFI_SECAO ADD DES_SECAO VARCHAR(60);
ALTER TABLE OFI_MAODEOBRA ADD DES_MAODEOBRA VARCHAR(100);
ALTER TABLE OFI_POLITICA_PRECO ADD DES_POLITICA VARCHAR(60);
ALTER TABLE VEI_COR ADD DES_COR VARCHAR(60);
ALTER TABLE VEI_CATEGORIA_VEICULO ADD DES_CATEGORIA_VEICULO VARCHAR(60);
ALTER TABLE VEI_FAMILIA ADD DES_FAMILIA VARCHAR(60);

-- Service types: productive types.
ALTER TABLE OFI_TIPO_SERVICO ADD PRODUTIVO CHAR(1);

-- Vehicle record: colour and category.
ALTER TABLE OFI_FICHA_SEGUIMENTO ADD COR INTEGER;
ALTER TABLE OFI_FICHA_SEGUIMENTO ADD CATEGORIA_VEICULO INTEGER;

-- Budgets: approval by the customer.

-- Requests: the reason of a cancellation.
ALTER TABLE OFI_SOLICITACAO ADD MOTIVO_CANCELAMENTO INTEGER;

-- Requested services.

-- Order lines: the service line's number and request, the part line's
-- mechanic.
ALTER TABLE OFI_PECA_OS ADD MECANICO INTEGER;

-- Defective parts: the contact of their remittance invoice.
ALTER TABLE OFI_PECA_DEFEITUOSA ADD CONTATO_NOTA_REM INTEGER;

-- Warranty requests.
CREATE TABLE OFI_SOLICITACAO_GARANTIA (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    LCTO             INTEGER NOT NULL,
    NRO_SG           INTEGER,
    NRO_OS           INTEGER,
    SITUACAO         VARCHAR(2),
    SITUACAO_ENVIO   VARCHAR(2),
    TIPO             CHAR(1),
    CONSTRAINT PK_OFI_SOLICITACAO_GARANTIA PRIMARY KEY (EMPRESA, REVENDA, LCTO)
);

-- Services and parts of a budget that the customer rejected.
CREATE TABLE OFI_SERVICO_ORCAMENTO (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    CONTATO          INTEGER NOT NULL,
    NRO_ORCAMENTO    INTEGER NOT NULL,
    NRO_SOLICITACAO  INTEGER NOT NULL,
    SERVICO          INTEGER NOT NULL,
    QUANTIDADE       NUMERIC(15,4),
    CONSTRAINT PK_OFI_SERVICO_ORCAMENTO PRIMARY KEY (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, NRO_SOLICITACAO,
                                                     SERVICO)
);

CREATE TABLE OFI_PECA_ORCAMENTO (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    CONTATO          INTEGER NOT NULL,
    NRO_ORCAMENTO    INTEGER NOT NULL,
    NRO_SOLICITACAO  INTEGER NOT NULL,
    ITEM_ESTOQUE     INTEGER NOT NULL,
    QUANTIDADE       NUMERIC(15,4),
    CONSTRAINT PK_OFI_PECA_ORCAMENTO PRIMARY KEY (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, NRO_SOLICITACAO,
                                                  ITEM_ESTOQUE)
);

-- Accessories left in the vehicle of an order.
CREATE TABLE OFI_ACESSORIO_VEICULO_OS (
    EMPRESA            INTEGER NOT NULL,
    REVENDA            INTEGER NOT NULL,
    NRO_OS             INTEGER NOT NULL,
    ACESSORIO_VEICULO  INTEGER NOT NULL,
    CONSTRAINT PK_OFI_ACESSORIO_VEICULO_OS PRIMARY KEY (EMPRESA, REVENDA, NRO_OS, ACESSORIO_VEICULO)
);

-- Workshop tools and their loans to the mechanics.
-- OFI_FERRAMENTA is created with the registry module (oficina_bd.sql).

CREATE TABLE OFI_MOVIMENTO_FERRAMENTA (
    EMPRESA     INTEGER NOT NULL,
    REVENDA     INTEGER NOT NULL,
    MECANICO    INTEGER NOT NULL,
    FERRAMENTA  INTEGER NOT NULL,
    DTA_MOVIMENTO  TIMESTAMP
);

-- The vehicle's record: options, observations and special needs.
-- OFI_FICHA_OPCIONAL is created with the registry module (oficina_bd.sql).

-- OFI_FICHA_OBSERVACAO is created with the registry module (oficina_bd.sql).

-- OFI_NECESSIDADE_ESPECIAL is created with the registry module (oficina_bd.sql).

-- OFI_FICHA_NECESSIDADE is created with the registry module (oficina_bd.sql).

-- Vehicle blacklist.
CREATE TABLE VEI_LISTA_NEGRA (
    EMPRESA  INTEGER NOT NULL,
    CHASSI   VARCHAR(30) NOT NULL,
    PLACA    VARCHAR(10),
    CONSTRAINT PK_VEI_LISTA_NEGRA PRIMARY KEY (EMPRESA, CHASSI)
);

-- History of a vehicle file converted from an earlier system: invoice
-- headers and their service and part entries.
CREATE TABLE OFI_FICHA_CONVERSAO_CAPA (
    EMPRESA             INTEGER NOT NULL,
    REVENDA             INTEGER NOT NULL,
    NUMERO_NOTA_FISCAL  INTEGER NOT NULL,
    SERIE_NOTA_FISCAL   VARCHAR(5) NOT NULL,
    CHASSI              VARCHAR(30),
    CONSTRAINT PK_OFI_FICHA_CONVERSAO_CAPA PRIMARY KEY (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL)
);

CREATE TABLE OFI_FICHA_CONVERSAO_LANC (
    EMPRESA             INTEGER NOT NULL,
    REVENDA             INTEGER NOT NULL,
    NUMERO_NOTA_FISCAL  INTEGER NOT NULL,
    SERIE_NOTA_FISCAL   VARCHAR(5) NOT NULL,
    SERVICO             INTEGER,
    ITEM_ESTOQUE        INTEGER
);

-- Recall campaigns a vehicle belongs to (DATA: when it was carried out).
CREATE TABLE OFI_RECALL_VEICULO (
    EMPRESA   INTEGER NOT NULL,
    CAMPANHA  VARCHAR(30) NOT NULL,
    CHASSI    VARCHAR(30) NOT NULL,
    REVENDA   INTEGER,
    DATA      TIMESTAMP,
    CONSTRAINT PK_OFI_RECALL_VEICULO PRIMARY KEY (EMPRESA, CAMPANHA, CHASSI)
);

-- Registered problems of a location and service model.
-- OFI_REGISTRO_PROBLEMA is created with the registry module (oficina_bd.sql).

-- Days of the reception agenda.
CREATE TABLE OFI_DATA_AGENDA (
    EMPRESA     INTEGER NOT NULL,
    REVENDA     INTEGER NOT NULL,
    DTA_AGENDA  DATE NOT NULL,
    CONSTRAINT PK_OFI_DATA_AGENDA PRIMARY KEY (EMPRESA, REVENDA, DTA_AGENDA)
);

-- Diagnoses.
-- OFI_DIAGNOSTICO is created with the registry module (oficina_bd.sql).
ALTER TABLE OFI_DIAGNOSTICO ADD DES_DIAGNOSTICO  VARCHAR(2000);

-- Visit reports of a vehicle and their symptoms.
-- OFI_RELATORIO_VISITA is created with the registry module (oficina_bd.sql).

-- OFI_RELATORIO_VISITA_SINTOMA is created with the registry module (oficina_bd.sql).

-- Automaker registries: paying sources and areas of activity (VW), reasons
-- of a truck order (Ford).
CREATE TABLE VWB_FONTE_PAGADORA (
    CODIGO  INTEGER NOT NULL,
    CONSTRAINT PK_VWB_FONTE_PAGADORA PRIMARY KEY (CODIGO)
);

CREATE TABLE VWB_MONTADORA_AREA_ATUACAO (
    AREA_ATUACAO  INTEGER NOT NULL,
    CONSTRAINT PK_VWB_MONTADORA_AREA_ATUACAO PRIMARY KEY (AREA_ATUACAO)
);

CREATE TABLE FOR_MOTIVO_OS_CAMINHOES (
    MOTIVO  INTEGER NOT NULL,
    CONSTRAINT PK_FOR_MOTIVO_OS_CAMINHOES PRIMARY KEY (MOTIVO)
);
