-- The NF-e emission: the NF-e columns of an invoice's header and NF-e row,
-- the branch's emission settings, the invoice form's billing flag, the
-- Movida contract of a contact and the justification of a voided number.

-- Invoice header: the NF-e situation, the last status's reason, the batch,
-- receipt, protocol, DPEC/EPEC registration, the sending form, the
-- cancellation's justification, the DOME mark and the invoice form.
ALTER TABLE FAT_MOVIMENTO_CAPA
    ADD NFE_SITUACAO           CHAR(1),
    ADD NFE_XMOTIVO            VARCHAR(255),
    ADD NFE_COD_MUMERICO       INTEGER,
    ADD NFE_LOTE_ENVIO         INTEGER,
    ADD NFE_RECIBO_SEFAZ       VARCHAR(20),
    ADD NFE_DATA_HORA_RECIBO   TIMESTAMP,
    ADD NFE_PROTOCOLO_EMISSAO  VARCHAR(60),
    ADD DPEC_DTHR_REGISTRO     TIMESTAMP,
    ADD DPEC_NRO_REGISTRO      VARCHAR(20),
    ADD NFE_FORMA_ENVIO        CHAR(1),
    ADD NFE_JUSTIFICA_CANCEL   VARCHAR(255),
    ADD TIPO_PROCESSO_DOME     CHAR(1),
    ADD FORMULARIO             INTEGER;

-- Invoice NF-e row: the DANFE address of an NFC-e and the DANFE PDF (base64)
-- of a vehicle invoice.
ALTER TABLE FAT_MOVIMENTO_NFE
    ADD NFCE_URL_DANFE         VARCHAR(1000),
    ADD NFCV_DANFE             BLOB SUB_TYPE TEXT;

-- Branch: automatic switch to DPEC, hour offset, receipt wait code, DOME
-- mark and the Movida integration.
ALTER TABLE GER_REVENDA
    ADD ATIVA_DPEC_AUTOMATICO    CHAR(1) DEFAULT 'N',
    ADD FUSO_HORARIO             INTEGER,
    ADD TEMPO_MAX_RETORNO_SEFAZ  INTEGER,
    ADD ATIVO_DOME               CHAR(1) DEFAULT 'N',
    ADD INTEGRACAO_MOVIDA        CHAR(1) DEFAULT 'N';

-- Whether an invoice form bills (handed to the finance reversal).
ALTER TABLE GER_FORMULARIO_CAPA ADD NF_FATURA CHAR(1);

-- The Movida rental contract of a contact.
ALTER TABLE FAT_DADO_ADICIONAL ADD MOVIDA_CONTRATO VARCHAR(30);

-- The justification of a voided number.
ALTER TABLE FAT_INUTILIZA_NUMEROS_NFE ADD JUSTIFICATIVA VARCHAR(255);
