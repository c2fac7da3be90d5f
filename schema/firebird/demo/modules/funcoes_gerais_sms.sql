-- General-functions module: SMS letter templates and the SMS contact defaults
-- of the demo branches (no event is switched on), and the special-customer
-- classification switched off.

INSERT INTO CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) VALUES (1, 1,
    'Olá <PRIMEIRO NOME CLIENTE>, sua ordem de serviço <NRO OS> foi aberta.');
INSERT INTO CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) VALUES (1, 2,
    'Olá <PRIMEIRO NOME CLIENTE>, seu <MODELO> está pronto (O.S. <NRO OS>).');
INSERT INTO CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) VALUES (1, 3,
    'Lembramos seu agendamento em <DTA AGENDAMENTO> com <NOME CONSULTOR>.');

UPDATE CAC_PARAMETRO SET SMS_ABERTURA_OS_CARTA = 1, SMS_CONCLUSAO_OS_CARTA = 2, SMS_AGENDA_CARTA = 3,
    TIPO_CONTATO_SMS = 1, SUB_TIPO_CONTATO_SMS = 1, ORIGEM_TRAFEGO_SMS = 1, FORMA_CONTATO_SMS = 1,
    SMS_AGENDA_TEMPO = 2, SMS_ENTREGA_HORA = '09:00:00', PAIS_CELULAR_PADRAO = 55,
    CLASSIFICA_CLIENTE_ESPECIAL = 'N'
    WHERE EMPRESA = 1;
