-- Parts month close: neither demo branch waits for its first close after a
-- data conversion; the Vega counters of both branches; the SMS statuses the
-- month-close e-mail names. No SMS e-mail account is set, so a demo close
-- sends no e-mail.
UPDATE GER_REVENDA SET EH_ENCERRAMES_CONVERSAO = 'N' WHERE EMPRESA = 1;

INSERT INTO MBB_PARAMETRO (EMPRESA, REVENDA, CONTADOR_ARQUIVO_VEGA) VALUES (1, 1, 1);
INSERT INTO MBB_PARAMETRO (EMPRESA, REVENDA, CONTADOR_ARQUIVO_VEGA) VALUES (1, 2, 1);

INSERT INTO CAC_STATUS_SMS (COD_STATUS_SMS, DESCRICAO_SIMPLIFICADA) VALUES ('E', 'Enviado');
INSERT INTO CAC_STATUS_SMS (COD_STATUS_SMS, DESCRICAO_SIMPLIFICADA) VALUES ('R', 'Recebido');
INSERT INTO CAC_STATUS_SMS (COD_STATUS_SMS, DESCRICAO_SIMPLIFICADA) VALUES ('F', 'Falhou');
