-- The demo branch's rental receipt e-mail texts.

UPDATE GER_REVENDA SET NFE_ASSUNTO_EMAIL = 'Recibo de locação',
    NFE_MENSAGEM_EMAIL = 'Prezado(a) @NOME_CLIENTE@,<@$><@#>segue o recibo de locação da nota @NUMERO_NOTA@, emitida em @DATA_EMISSAO@.'
    WHERE EMPRESA = 1 AND REVENDA = 1;
