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
