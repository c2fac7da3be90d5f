-- Closing a service order: the branch switches that demand an approval
-- before an order of a type is closed or an internal debit is charged, and
-- the revision contract a title pays.
ALTER TABLE OFI_PARAMETRO
    ADD AUTORIZAR_ENCERRAR_OS_EXT     CHAR(1),
    ADD AUTORIZAR_ENCERRAR_OS_INT     CHAR(1),
    ADD AUTORIZAR_ENCERRAR_OS_GAR     CHAR(1),
    ADD AUTORIZAR_ENCERRAR_OS_REV     CHAR(1),
    ADD UTILIZA_APROV_DEBITO_INTERNO  CHAR(1);

ALTER TABLE FIN_TITULO ADD CONTRATO_REVISAO INTEGER;
