-- The NF-e settings of a branch and the tax authority's service addresses
-- per state: what a session loads before it issues, queries, voids or
-- cancels fiscal documents, and the organs its cancellations name.

-- One row per state (or virtual authority), with each service's address in
-- production (PRO_) and in homologation (HOM_).
CREATE TABLE GER_NFE_WEBSERVICE (
    WS_UF                     VARCHAR(4) NOT NULL,
    DESCRICAO                 VARCHAR(60),
    VERSAO                    VARCHAR(10),
    TIPO_SINCRONIA            VARCHAR(2),
    TIPO_AUTORIZADO           VARCHAR(4),
    ATIVO                     CHAR(1) DEFAULT 'S',
    PRO_NFERECEPCAO           VARCHAR(255),
    HOM_NFERECEPCAO           VARCHAR(255),
    PRO_NFERETRECEPCAO        VARCHAR(255),
    HOM_NFERETRECEPCAO        VARCHAR(255),
    PRO_NFECANCELAMENTO       VARCHAR(255),
    HOM_NFECANCELAMENTO       VARCHAR(255),
    PRO_NFEINUTILIZACAO       VARCHAR(255),
    HOM_NFEINUTILIZACAO       VARCHAR(255),
    PRO_NFECONSULTAPROTOCOLO  VARCHAR(255),
    HOM_NFECONSULTAPROTOCOLO  VARCHAR(255),
    PRO_NFESTATUSSERVICO      VARCHAR(255),
    HOM_NFESTATUSSERVICO      VARCHAR(255),
    PRO_NFEEVENTO             VARCHAR(255),
    HOM_NFEEVENTO             VARCHAR(255),
    PRO_CARTA_CORRECAO        VARCHAR(255),
    HOM_CARTA_CORRECAO        VARCHAR(255),
    PRO_MANIFESTO_DEST        VARCHAR(255),
    HOM_MANIFESTO_DEST        VARCHAR(255),
    PRO_DISTRIBUICAO_NFE      VARCHAR(255),
    HOM_DISTRIBUICAO_NFE      VARCHAR(255),
    PRO_DISTRIBUICAO_CTE      VARCHAR(255),
    HOM_DISTRIBUICAO_CTE      VARCHAR(255),
    PRO_ORGAO_CANCEL          VARCHAR(4),
    HOM_ORGAO_CANCEL          VARCHAR(4),
    PRO_ORGAO_EVENTO          VARCHAR(4),
    HOM_ORGAO_EVENTO          VARCHAR(4),
    CONSTRAINT PK_GER_NFE_WEBSERVICE PRIMARY KEY (WS_UF)
);

-- The branch's NF-e settings (the certificate, schema folder and issued-NF-e
-- folder, the NFC-e and SAT switches and the download filter are kept with
-- the tables that first needed them).
ALTER TABLE GER_REVENDA
    ADD TIPO_UTILIZACAO_NFE    VARCHAR(4),
    ADD WS_INTEGRACAO_NFE      VARCHAR(255),
    ADD WS_RECEPCAO_DPEC_HOM   VARCHAR(255),
    ADD WS_RECEPCAO_DPEC_PRO   VARCHAR(255),
    ADD NFE_AMBIENTE           INTEGER DEFAULT 2,
    ADD NFE_UF_NORMAL          VARCHAR(4),
    ADD NFE_UF_CONTINGENCIA    VARCHAR(4),
    ADD DIR_ARQUIVOS_TXT       VARCHAR(255),
    ADD NFE_TIPO_CONTINGENCIA  CHAR(1),
    ADD NFE_TIPO_SVC           VARCHAR(10);

-- "M": the company's NF-e go through the maker's fiscal gateway.
ALTER TABLE GER_EMPRESA ADD TIPOINT_NFE CHAR(1) DEFAULT 'N';
