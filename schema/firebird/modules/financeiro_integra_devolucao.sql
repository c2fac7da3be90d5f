-- Automatic devolution of receivable titles and the return driver: the
-- branch's switches, the aggregated-discount conditions of vehicle sales and
-- what a reversing payment records.

-- Users alerted when a return leaves the customer a credit (user numbers
-- separated by commas); whether open receivables are left to the credit
-- instead of being devolved.
ALTER TABLE FIN_PARAMETRO
    ADD USU_ALERTA_DEVOLUCAO          VARCHAR(200),
    ADD DEVOLUCAO_AUTOMATICA_ABERTOS  CHAR(1);

-- The payment conditions of the aggregated discount of new and used
-- vehicle sales.
ALTER TABLE VEI_PARAMETRO
    ADD DESC_AGREGADO_CON_PAG_NOVOS   INTEGER,
    ADD DESC_AGREGADO_CON_PAG_USADOS  INTEGER;

-- The kind of a payment's transaction ("EN" a reversal) and whether it
-- reverses earlier payments.
ALTER TABLE FIN_TITULO_PAGAMENTO
    ADD TIPO_TRANSACAO                VARCHAR(5),
    ADD LCTO_ESTORNO                  INTEGER;
